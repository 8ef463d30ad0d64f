// The message text of the status line (`#perf`), which every feature writes
// to, and the one answer of a control whose feature is not built yet.

let perfEl = null;

/** One line of plain text in `#perf`, replacing what was there. */
export function setStatus(text) {
  perfEl ??= document.getElementById('perf');
  if (perfEl) perfEl.textContent = String(text ?? '');
}

/** What a control of a feature that this build does not have yet answers. */
export function reportNotReady(feature) {
  setStatus(`「${feature}」功能尚未实现`);
}
