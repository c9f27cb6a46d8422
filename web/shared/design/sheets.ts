// The shared style sheets: tokens with this application's accent over them
// (one generated sheet), fonts, base rules and the design system's components.
import "virtual:qm-tokens.css";
import "@fontsource-variable/inter";
import "@fontsource-variable/geist-mono";
import "./styles/base.css";
import "./styles/kd.css";
