// The page's side of the default handler for Markdown files and of the
// access to protected folders: the settings sections, the start-up prompt
// and the help that a broken image in such a folder opens. On Linux the
// native side answers with fixed values and the sections stay hidden.
import { processService } from '../core/bridge.js';
import { checkFullDiskAccess, isDefaultMdHandler, openExternal, setDefaultMdHandler } from '../core/commands.js';
import { IS_WINDOWS } from '../core/paths.js';
import { SETTING_KEYS as KEY } from '../core/settings_model.js';
import { settingsStore as store } from '../core/settings_store.js';
import { setStatus } from '../core/status.js';
import { closeAllTabsThen } from '../documents/closing.js';
import { setDiskAccess } from '../live_preview/images.js';
import { defaultHandlerText, defaultPromptWanted, diskAccessText } from './integration_model.js';

// The privacy pane of the system settings where full disk access is granted.
const FDA_SETTINGS_URL = 'x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles';

const byId = (id) => document.getElementById(id);
const setShown = (id, shown) => {
  const el = byId(id);
  if (el) el.hidden = !shown;
};
const setText = (id, text) => {
  const el = byId(id);
  if (el) el.textContent = text;
};
/** A yes-or-no question to the native side; null when it fails. */
const ask = (command) => command().then(Boolean, () => null);

/** Asks whether this program opens .md files; a failure answers false and changes nothing. */
export async function refreshDefaultHandlerStatus() {
  const isDefault = await ask(isDefaultMdHandler);
  if (isDefault === null) return false;
  setText('default-status', defaultHandlerText(isDefault));
  setShown('set-default-btn', !isDefault);
  return isDefault;
}

export async function setDefaultHandler() {
  try {
    await setDefaultMdHandler();
  } catch (e) {
    setStatus(`设置失败：${e}`);
    return;
  }
  setStatus('已设为默认打开方式 ✓');
  await refreshDefaultHandlerStatus();
}

const hideDefaultToast = () => byId('default-toast')?.classList.add('hidden');

export async function showDefaultHandlerPrompt() {
  if (!defaultPromptWanted({ isWindows: IS_WINDOWS, dismissed: store.read(KEY.defaultPromptDismissed) })) return;
  if ((await ask(isDefaultMdHandler)) !== false) return;
  byId('default-toast')?.classList.remove('hidden');
}

/** Asks whether protected folders can be read; a failure answers false and changes nothing. */
export async function refreshDiskAccessStatus() {
  const granted = await ask(checkFullDiskAccess);
  if (granted === null) return false;
  setDiskAccess(granted);
  setText('fda-status', diskAccessText(granted));
  setShown('fda-open-btn', !granted);
  setShown('fda-relaunch-btn', !granted);
  return granted;
}

async function relaunchForDiskAccess() {
  try {
    await closeAllTabsThen(() => processService.relaunch());
  } catch (e) {
    setStatus(`重启失败：${e}`);
  }
}

/** The buttons of both sections and of the prompt, and the help a protected image asks for. */
export function wireSystemIntegration({ openSettings, showPane }) {
  byId('set-default-btn').addEventListener('click', () => setDefaultHandler());
  byId('default-set').addEventListener('click', async () => {
    await setDefaultHandler();
    hideDefaultToast();
  });
  byId('default-dismiss').addEventListener('click', () => {
    store.write(KEY.defaultPromptDismissed, '1');
    hideDefaultToast();
  });
  byId('fda-open-btn').addEventListener('click', () => {
    openExternal({ url: FDA_SETTINGS_URL }).catch(() => {});
  });
  byId('fda-relaunch-btn').addEventListener('click', relaunchForDiskAccess);
  window.addEventListener('nibrel:open-fda-help', () => {
    openSettings();
    showPane('system');
    setTimeout(() => byId('fda-open-btn')?.scrollIntoView({ block: 'center' }), 60);
  });
}
