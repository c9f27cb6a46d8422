// The token sheet is generated from shared/design/tokens.json while Vite builds the pages.
declare module "virtual:qm-tokens.css" {}
