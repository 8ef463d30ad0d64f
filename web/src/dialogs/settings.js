// Settings, themes and skins: the preferences in force, how each one is put
// on the page, the zoom keys and wheel, and the settings dialog.
import { setIsDarkTheme, setLineNumbersShown } from '../core/state.js';
import { setStatus } from '../core/status.js';
import {
  SETTING_KEYS as KEY,
  FONT_SIZE_DEFAULT,
  contentWidthValue,
  isDarkPreference,
  nextTheme,
  normalFontSize,
  readingFontValue,
  themeTitle,
  wheelZoomStep,
  zoomKeyStep,
} from '../core/settings_model.js';
import { settingsStore as store } from '../core/settings_store.js';
import { gutterCompartment, gutterExtension, themeCompartment, themeExtension } from '../editor/editor_setup.js';
import { themeChangedEffect } from '../editor/theme_effect.js';
import { editorView } from '../editor/view.js';
import { refreshDefaultHandlerStatus, refreshDiskAccessStatus } from './system_integration.js';
import { checkForUpdates } from './update_notifier.js';

const byId = (id) => document.getElementById(id);
const root = () => document.documentElement;

// The working copies of the stored preferences.
let themePreference = 'auto';
let currentSkin = 'default';
let editorFontSize = FONT_SIZE_DEFAULT;
let contentWidthChoice = 'medium';
let readingFontChoice = 'system';
let showLineNumbers = false;
let imgMode = 'local';
let imgCommand = '';

/** How a pasted or dropped image is inserted: { imgMode: "local" | "command", imgCommand }. */
export const imageSettings = () => ({ imgMode, imgCommand });

let darkQuery;
function systemDark() {
  try {
    darkQuery ??= window.matchMedia('(prefers-color-scheme: dark)');
    return darkQuery.matches;
  } catch {
    return false;
  }
}

/** The effective theme is dark (others read the cached answer, `isDarkTheme` of the page state). */
const darkInForce = () => isDarkPreference(themePreference, systemDark());

/** Marks as `active` the one button of `group` whose data attribute `attr` equals `value`. */
function markActive(group, attr, value) {
  const el = byId(group);
  if (!el) return;
  for (const b of el.querySelectorAll('button')) b.classList.toggle('active', b.dataset[attr] === value);
}

function putThemeOnRoot(dark) {
  setIsDarkTheme(dark);
  root().dataset.theme = dark ? 'dark' : 'light';
  root().dataset.skin = currentSkin;
}

/** Start: the stored theme and skin on <html> before the first paint. */
export function applyStoredTheme() {
  themePreference = store.read(KEY.theme, 'auto');
  currentSkin = store.read(KEY.skin, 'default');
  putThemeOnRoot(darkInForce());
}

/** Puts the theme and skin in force: <html>, the editor's theme slot, the theme button and the dialog. */
export function applyTheme() {
  const dark = darkInForce();
  putThemeOnRoot(dark);
  const theme = themeExtension(dark);
  // The editor is made with the stored theme: at start this changes nothing.
  if (editorView && themeCompartment.get(editorView.state) !== theme) {
    editorView.dispatch({ effects: themeCompartment.reconfigure(theme) });
  }
  byId('btn-theme')?.setAttribute('title', themeTitle(themePreference));
  markActive('seg-theme', 'theme', themePreference);
  markActive('theme-gallery', 'skin', currentSkin);
}

export function setTheme(theme) {
  themePreference = String(theme);
  store.write(KEY.theme, themePreference);
  applyTheme();
  editorView?.dispatch({ effects: themeChangedEffect.of(darkInForce()) });
}

export function setSkin(skin) {
  currentSkin = String(skin);
  store.write(KEY.skin, currentSkin);
  applyTheme();
}

/** The theme button: auto -> light -> dark -> auto. */
export const cycleTheme = () => setTheme(nextTheme(themePreference));

export function applyFontSize(report = false) {
  editorFontSize = normalFontSize(editorFontSize);
  root().style.setProperty('--editor-fs', `${editorFontSize}px`);
  store.write(KEY.fontSize, String(editorFontSize));
  const val = byId('fs-val');
  if (val) val.textContent = String(editorFontSize);
  if (report) setStatus(`字号 ${editorFontSize}px`);
}

export function zoomBy(n) {
  editorFontSize += n;
  applyFontSize(true);
}

export function resetZoom() {
  editorFontSize = FONT_SIZE_DEFAULT;
  applyFontSize(true);
}

export function applyContentWidth() {
  root().style.setProperty('--content-w', contentWidthValue(contentWidthChoice));
  markActive('seg-width', 'width', contentWidthChoice);
}

export function setContentWidth(width) {
  contentWidthChoice = String(width);
  store.write(KEY.contentWidth, contentWidthChoice);
  applyContentWidth();
}

export function applyReadingFont() {
  const value = readingFontValue(readingFontChoice);
  if (value) root().style.setProperty('--reading', value);
  else root().style.removeProperty('--reading');
  markActive('seg-font', 'font', readingFontChoice);
}

export function setReadingFont(font) {
  readingFontChoice = String(font);
  store.write(KEY.readingFont, readingFontChoice);
  applyReadingFont();
}

export function applyLineNumbers() {
  setLineNumbersShown(showLineNumbers);
  const gutter = gutterExtension();
  if (editorView && gutterCompartment.get(editorView.state) !== gutter) {
    editorView.dispatch({ effects: gutterCompartment.reconfigure(gutter) });
  }
  byId('editor')?.classList.toggle('show-lines', showLineNumbers);
}

export function toggleLineNumbers() {
  showLineNumbers = !showLineNumbers;
  store.write(KEY.lineNumbers, showLineNumbers ? '1' : '0');
  applyLineNumbers();
  setStatus(showLineNumbers ? '行号 显示' : '行号 隐藏');
}

export function applyImageSettings() {
  markActive('seg-img', 'img', imgMode);
  const row = byId('img-cmd-row');
  if (row) row.hidden = imgMode !== 'command';
  const field = byId('img-cmd');
  if (field && field.value !== imgCommand) field.value = imgCommand;
}

// ---- the dialog ----------------------------------------------------------------

const overlayShown = () => {
  const overlay = byId('settings-overlay');
  return Boolean(overlay && !overlay.hidden);
};

export function openSettings() {
  const val = byId('fs-val');
  if (val) val.textContent = String(editorFontSize);
  byId('settings-overlay').hidden = false;
  refreshDefaultHandlerStatus();
  refreshDiskAccessStatus();
}

export function closeSettings() {
  byId('settings-overlay').hidden = true;
}

export function showPane(name) {
  for (const tab of document.querySelectorAll('#sp-tabs .sp-tab')) tab.classList.toggle('active', tab.dataset.pane === name);
  for (const pane of document.querySelectorAll('#settings-panel .tab-pane')) pane.hidden = pane.dataset.pane !== name;
}

/** Calls fn(button) for a click on a button inside the element `id`. */
function onButton(id, fn) {
  byId(id)?.addEventListener('click', (e) => {
    const button = e.target instanceof Element ? e.target.closest('button') : null;
    if (button && byId(id).contains(button)) fn(button);
  });
}

function wireDialog() {
  byId('btn-settings-close').addEventListener('click', closeSettings);
  byId('settings-overlay').addEventListener('click', (e) => {
    if (e.target === e.currentTarget) closeSettings();
  });
  onButton('sp-tabs', (b) => showPane(b.dataset.pane));
  onButton('seg-theme', (b) => setTheme(b.dataset.theme));
  onButton('seg-width', (b) => setContentWidth(b.dataset.width || 'narrow'));
  onButton('seg-font', (b) => setReadingFont(b.dataset.font || 'system'));
  onButton('theme-gallery', (b) => setSkin(b.dataset.skin || 'default'));
  byId('fs-dec').addEventListener('click', () => zoomBy(-1));
  byId('fs-inc').addEventListener('click', () => zoomBy(1));
  onButton('seg-img', (b) => {
    imgMode = b.dataset.img;
    store.write(KEY.imgMode, imgMode);
    applyImageSettings();
  });
  byId('img-cmd').addEventListener('input', (e) => {
    imgCommand = e.target.value;
    store.write(KEY.imgCommand, imgCommand);
  });
  byId('btn-check-update').addEventListener('click', () => checkForUpdates(false));
}

/** Start: every stored preference in force, then the listeners of the system theme, the zoom input and the dialog. */
export function initSettings() {
  editorFontSize = normalFontSize(store.read(KEY.fontSize));
  applyFontSize();
  contentWidthChoice = store.read(KEY.contentWidth, 'medium');
  readingFontChoice = store.read(KEY.readingFont, 'system');
  showLineNumbers = store.read(KEY.lineNumbers) === '1';
  imgMode = store.read(KEY.imgMode, 'local');
  imgCommand = store.read(KEY.imgCommand);
  applyContentWidth();
  applyReadingFont();
  applyLineNumbers();
  applyImageSettings();
  applyTheme();

  // With "auto" the page follows the system; "light" and "dark" ignore it.
  try {
    darkQuery ??= window.matchMedia('(prefers-color-scheme: dark)');
    darkQuery.addEventListener('change', () => {
      if (themePreference === 'auto') applyTheme();
    });
  } catch {
    // no media queries: the theme stays as it is
  }
  window.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && overlayShown()) {
      closeSettings();
      return;
    }
    const step = zoomKeyStep(e);
    if (step === null) return;
    e.preventDefault();
    if (step === 'reset') resetZoom();
    else zoomBy(step);
  });
  byId('editor').addEventListener(
    'wheel',
    (e) => {
      if (!e.ctrlKey) return;
      e.preventDefault();
      zoomBy(wheelZoomStep(e.deltaY));
    },
    { passive: false },
  );
  wireDialog();
}
