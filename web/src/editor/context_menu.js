// The page's one popup menu, #ctx-menu: shown at the pointer with a list of
// items ("sep" or {label, run, disabled}), closed by a press outside it,
// Escape or any scroll.

let menuEl = null;

function menu() {
  menuEl ??= document.getElementById('ctx-menu');
  return menuEl;
}

/** Shows `items` at window coordinates (x, y), kept 8 px inside the window's right and bottom edges. */
export function showContextMenu(x, y, items) {
  const el = menu();
  if (!el) return;
  el.replaceChildren();
  for (const item of items) {
    const row = document.createElement('div');
    if (item === 'sep') {
      row.className = 'ctx-sep';
    } else {
      row.className = item.disabled ? 'ctx-item disabled' : 'ctx-item';
      row.textContent = item.label;
      if (!item.disabled) {
        row.addEventListener('mousedown', (e) => {
          e.preventDefault();
          try {
            item.run();
          } finally {
            hideContextMenu();
          }
        });
      }
    }
    el.append(row);
  }
  el.classList.remove('hidden');
  const { width, height } = el.getBoundingClientRect();
  el.style.left = `${Math.min(x, window.innerWidth - width - 8)}px`;
  el.style.top = `${Math.min(y, window.innerHeight - height - 8)}px`;
}

export function hideContextMenu() {
  menu()?.classList.add('hidden');
}

/** The three closing listeners on the window; installed once at start-up. */
export function installContextMenuClosing() {
  window.addEventListener('mousedown', (e) => {
    if (menuEl && !menuEl.contains(e.target)) hideContextMenu();
  });
  window.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') hideContextMenu();
  });
  window.addEventListener('scroll', () => hideContextMenu(), true);
}

/**
 * The editor's context menu: a right click inside `#editor` shows the items
 * that `leadingItems(view, pos)` gives for the clicked position (the table
 * operations inside a table), a separator, then `ownItems()`.
 */
export function installEditorContextMenu(getView, ownItems, leadingItems = () => []) {
  document.addEventListener(
    'contextmenu',
    (e) => {
      const editor = document.getElementById('editor');
      if (!editor || !(e.target instanceof Node) || !editor.contains(e.target)) return;
      e.preventDefault();
      const view = getView();
      let items = [];
      if (view) {
        const pos = view.posAtCoords({ x: e.clientX, y: e.clientY });
        const lead = pos === null ? [] : leadingItems(view, pos);
        if (lead.length) items = [...lead, 'sep'];
      }
      showContextMenu(e.clientX, e.clientY, [...items, ...ownItems()]);
    },
    true,
  );
}
