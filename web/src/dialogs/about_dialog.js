// The about dialog: the program's version and the maker's pages.
import { getVersion } from '../core/bridge.js';
import { openExternal } from '../core/commands.js';

const DOCS_URL = 'https://toraly.com/nibrel/docs';
const SITE_URL = 'https://toraly.com/nibrel';
const CONTACT_URL = 'https://toraly.com/contact';

const byId = (id) => document.getElementById(id);
const openUrl = (url) => openExternal({ url }).catch(() => {});

export function openAbout() {
  byId('about-overlay').hidden = false;
}

export function closeAbout() {
  byId('about-overlay').hidden = true;
}

export const openDocs = () => openUrl(DOCS_URL);

/** The version line of the about dialog and the settings dialog, once asked of the shell. */
export function showVersion() {
  getVersion()
    .then((version) => {
      byId('about-ver').textContent = `版本 ${version}`;
      const settingsVer = byId('settings-ver');
      if (settingsVer) settingsVer.textContent = String(version);
    })
    .catch(() => {});
}

export function wireAboutDialog() {
  const overlay = byId('about-overlay');
  byId('about-close').addEventListener('click', closeAbout);
  overlay.addEventListener('click', (e) => {
    if (e.target === overlay) closeAbout();
  });
  byId('about-docs').addEventListener('click', () => {
    closeAbout();
    openDocs();
  });
  byId('about-site').addEventListener('click', () => openUrl(SITE_URL));
  byId('about-contact').addEventListener('click', () => openUrl(CONTACT_URL));
  window.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && !overlay.hidden) {
      e.preventDefault();
      closeAbout();
    }
  });
}
