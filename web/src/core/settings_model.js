// The user's preferences: their storage keys, defaults, the allowed values
// and how a stored text becomes the value in force. Pure: no DOM, no storage.

export const SETTING_KEYS = Object.freeze({
  theme: 'nibrel.theme',
  skin: 'nibrel.skin',
  fontSize: 'nibrel.fontSize',
  contentWidth: 'nibrel.contentWidth',
  readingFont: 'nibrel.readingFont',
  lineNumbers: 'nibrel.lineNumbers',
  sidebarHidden: 'nibrel.sidebarHidden',
  imgMode: 'nibrel.imgMode',
  imgCommand: 'nibrel.imgCommand',
  defaultPromptDismissed: 'nibrel.defaultPromptDismissed',
});

export const FONT_SIZE_MIN = 9;
export const FONT_SIZE_MAX = 40;
export const FONT_SIZE_DEFAULT = 16;

export const CONTENT_WIDTHS = Object.freeze({ narrow: '46em', medium: '62em', wide: 'none' });
/** The width of a stored choice that is none of CONTENT_WIDTHS. */
export const CONTENT_WIDTH_FALLBACK = '46em';

// The system choice has no entry: it is the style sheet's own `--reading`,
// which the program gives without the families the machine lacks.
export const READING_FONTS = Object.freeze({
  serif: 'Georgia, "Times New Roman", "Songti SC", STSong, "Noto Serif CJK SC", serif',
  mono: '"SF Mono", "JetBrains Mono", "PingFang SC", ui-monospace, monospace',
});

/** A missing or empty stored text means the default. */
export const storedOr = (text, fallback) => (text == null || text === '' ? fallback : String(text));

/** The font size in force for a stored text or a number: whole px, halves upwards, within 9..40; 16 for 0 or not a number. */
export function normalFontSize(value) {
  const n = typeof value === 'number' ? value : Number(value ?? '');
  if (Number.isNaN(n) || n === 0) return FONT_SIZE_DEFAULT;
  return Math.min(FONT_SIZE_MAX, Math.max(FONT_SIZE_MIN, Math.floor(n + 0.5)));
}

const own = (table, key) => typeof key === 'string' && Object.hasOwn(table, key);

/** The value of `--content-w` for a width choice. */
export const contentWidthValue = (choice) => (own(CONTENT_WIDTHS, choice) ? CONTENT_WIDTHS[choice] : CONTENT_WIDTH_FALLBACK);

/** The value of `--reading` for a font choice; null (the style sheet's system list) for "system" and anything unknown. */
export const readingFontValue = (choice) => (own(READING_FONTS, choice) ? READING_FONTS[choice] : null);

/** The effective theme is dark: "dark", or "auto" while the system prefers dark. Any other value is light. */
export const isDarkPreference = (preference, systemDark) =>
  preference === 'dark' || (preference === 'auto' && Boolean(systemDark));

/** The theme button's cycle: auto -> light -> dark -> auto (anything else -> auto). */
export function nextTheme(preference) {
  if (preference === 'auto') return 'light';
  if (preference === 'light') return 'dark';
  return 'auto';
}

const THEME_NAMES = Object.freeze({ auto: '跟随系统', light: '浅色', dark: '深色' });

/** The title of the theme button for a preference (an unknown one counts as light, as it shows). */
export const themeTitle = (preference) => `主题：${own(THEME_NAMES, preference) ? THEME_NAMES[preference] : THEME_NAMES.light}`;

/** The font size step of a zoom key, 'reset' for Ctrl/Meta with "0", or null when the key is not one. */
export function zoomKeyStep({ key, ctrlKey, metaKey }) {
  if (!ctrlKey && !metaKey) return null;
  if (key === '=' || key === '+') return 1;
  if (key === '-') return -1;
  if (key === '0') return 'reset';
  return null;
}

/** The step of a Ctrl+wheel event: up for a negative vertical delta, down otherwise (zero included). */
export const wheelZoomStep = (deltaY) => (deltaY < 0 ? 1 : -1);
