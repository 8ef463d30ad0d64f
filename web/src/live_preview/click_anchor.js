// A click moves the cursor, and with it what the live preview draws: the
// block the cursor leaves is drawn again (an image, a formula) and the one
// it enters shows its source, so lines above the clicked one may grow or
// shrink. The clicked text stays where it was clicked: right after the
// press, and again whenever the drawn heights change for a short while after
// it (an image drawn anew is read and loaded a moment later), the scroller
// moves by as much as the clicked character moved. Scrolling, a key, a drag
// of the pointer, an edit or another selection lets go of it at once.
import { ViewPlugin } from '@codemirror/view';

const SETTLE_MS = 1500;
const DRAG_PX = 4;

function screenTop(view, pos) {
  const rect = view.coordsAtPos(pos, 1) ?? view.coordsAtPos(pos, -1);
  return rect ? rect.top : null;
}

export const clickAnchor = ViewPlugin.fromClass(
  class {
    constructor(view) {
      this.view = view;
      this.anchor = null;
      // Noted before the press reaches the editor or a widget, which may change what is drawn.
      this.press = (e) => {
        this.anchor = null;
        if (e.button !== 0) return;
        const pos = view.posAtCoords({ x: e.clientX, y: e.clientY });
        if (pos === null) return;
        const top = screenTop(view, pos);
        if (top === null) return;
        this.anchor = { pos, top, x: e.clientX, y: e.clientY, until: Date.now() + SETTLE_MS, selected: false };
      };
      this.release = () => {
        this.anchor = null;
      };
      this.move = (e) => {
        const a = this.anchor;
        if (a && e.buttons & 1 && Math.hypot(e.clientX - a.x, e.clientY - a.y) > DRAG_PX) this.anchor = null;
      };
      view.dom.addEventListener('mousedown', this.press, true);
      view.dom.addEventListener('mousemove', this.move, true);
      view.dom.addEventListener('keydown', this.release, true);
      view.scrollDOM.addEventListener('wheel', this.release, { passive: true });
    }

    // Moves the scroller so that the clicked character is back where it was.
    follow() {
      const a = this.anchor;
      if (!a) return;
      if (Date.now() > a.until) {
        this.anchor = null;
        return;
      }
      const top = screenTop(this.view, a.pos);
      if (top !== null && Math.abs(top - a.top) >= 1) this.view.scrollDOM.scrollTop += top - a.top;
    }

    // Follows once the editor has drawn the change: right after the press's
    // own update, or after a measure (CM's own scroll correction included),
    // still before the frame is painted.
    update(update) {
      if (!this.anchor) return;
      // An edit, or a transaction that scrolls or reconfigures on its own
      // (typewriter mode centres the cursor), takes over from the click.
      // So does any selection after the click's own.
      const a = this.anchor;
      if (
        update.docChanged ||
        (update.selectionSet && a.selected) ||
        update.transactions.some((tr) => tr.scrollIntoView || tr.effects.length > 0)
      ) {
        this.anchor = null;
        return;
      }
      if (update.selectionSet) a.selected = true;
      if (update.heightChanged || update.geometryChanged || update.selectionSet) queueMicrotask(() => this.follow());
    }

    destroy() {
      const { view } = this;
      view.dom.removeEventListener('mousedown', this.press, true);
      view.dom.removeEventListener('mousemove', this.move, true);
      view.dom.removeEventListener('keydown', this.release, true);
      view.scrollDOM.removeEventListener('wheel', this.release);
    }
  },
);
