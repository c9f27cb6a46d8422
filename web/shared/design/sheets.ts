// The shared style sheets, in cascade order: tokens, fonts, base rules, the
// design system's components, then this application's accent.
import "virtual:qm-tokens.css";
import "@fontsource-variable/inter";
import "@fontsource-variable/geist-mono";
import "./styles/base.css";
import "./styles/kd.css";
import "./styles/accent.css";
