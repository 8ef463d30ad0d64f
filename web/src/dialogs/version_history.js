// The version history dialog (版本历史). Not built yet: its overlay is only
// hidden when another document becomes active, whose versions it would not show.

export function hideVersionHistory() {
  const overlay = document.getElementById('versions-overlay');
  if (overlay && !overlay.hidden) overlay.hidden = true;
}
