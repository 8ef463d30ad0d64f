// The sidebar: shown or hidden, and which of its three panels is in front.
import { SETTING_KEYS } from '../core/settings_model.js';
import { settingsStore } from '../core/settings_store.js';
import { refreshOutline } from './outline_panel.js';
import { refreshZnxPanel } from './znx_checker.js';

const SIDEBAR_KEY = SETTING_KEYS.sidebarHidden;
const PANELS = ['files', 'outline', 'znx'];

/** Hides or shows the sidebar and remembers the choice. */
export function toggleSidebar() {
  const hidden = document.getElementById('app').classList.toggle('sidebar-hidden');
  settingsStore.write(SIDEBAR_KEY, hidden ? '1' : '0');
}

/** Start-up: the sidebar starts hidden when it was hidden last time. */
export function applyStoredSidebar() {
  if (settingsStore.read(SIDEBAR_KEY) === '1') document.getElementById('app').classList.add('sidebar-hidden');
}

/** Brings the panel "files", "outline" or "znx" to the front. */
export function showSidebarPanel(name) {
  if (!PANELS.includes(name)) return;
  for (const p of PANELS) {
    document.getElementById(`tab-${p}`).classList.toggle('active', p === name);
    document.getElementById(`panel-${p}`).hidden = p !== name;
  }
  if (name === 'outline') refreshOutline();
  if (name === 'znx') refreshZnxPanel();
}

/** The sidebar's buttons. */
export function wireSidebarTabs() {
  for (const p of PANELS) document.getElementById(`tab-${p}`).addEventListener('click', () => showSidebarPanel(p));
}
