// The values each choice setting takes: the one list the record's declared
// shape, the defaults, the settings file reader and the menus all use.
export const THEMES = ["system", "light", "dark"] as const;
export const LANGUAGES = ["system", "en", "zh-Hans"] as const;
export const MOTIONS = ["system", "on", "off"] as const;
export const SIDEBAR_SORTS = ["edited", "titleAsc", "titleDesc"] as const;
