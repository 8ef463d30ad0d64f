// The steps every export takes, in one place: the save dialog for one file
// type, the rendering, the write, then "已导出 … ✓" or "导出失败：…" in the
// status line. An export is a description of its own parts:
//
//   extension, label   the save dialog's one filter; the name it proposes is
//                      the document's base name with `extension`
//   busy               the status once the path is chosen (optional)
//   render(base)       what the write needs; runs after the dialog, or before
//                      it where `renderFirst` is set
//   write(path, rendered)            puts it on disk; its answer goes to done
//   done               the status on success: a text, or
//                      (rendered, written) => text for one with notes
//   lane(steps)        where the steps after the dialog run (optional; e.g.
//                      oneAtATime() for exports that share one container)
//   after()            once the steps after the dialog have ended, either way
//
// A cancelled dialog ends the export with no status; any failure ends it with
// "导出失败：" and the error's text.
import { currentPath } from '../core/state.js';
import { setStatus } from '../core/status.js';
import { askExportPath } from './export_files.js';
import { exportBaseName } from './render_model.js';

/** The status of a failed export. */
export const failedStatus = (e) => `导出失败：${e?.message ?? e}`;

/** A lane that runs each export's steps after those of the one before it have ended. */
export function oneAtATime() {
  let queue = Promise.resolve();
  return (steps) => {
    const job = queue.then(steps);
    queue = job.catch(() => {});
    return job;
  };
}

const PAGE = {
  baseName: () => exportBaseName(currentPath()),
  askPath: askExportPath,
  setStatus,
};

/**
 * Runs the export `d` (see above). `io` is what it asks of the page: the
 * document's base name, the save dialog and the status line.
 */
export async function runExport(d, io = PAGE) {
  let base;
  let path;
  let rendered;
  try {
    base = io.baseName();
    if (d.renderFirst) rendered = await d.render(base);
    path = await io.askPath(base, d.extension, d.label);
  } catch (e) {
    io.setStatus(failedStatus(e));
    return;
  }
  if (!path) return;
  const steps = async () => {
    try {
      if (d.busy) io.setStatus(d.busy);
      if (!d.renderFirst) rendered = await d.render(base);
      const written = await d.write(path, rendered);
      io.setStatus(typeof d.done === 'function' ? d.done(rendered, written) : d.done);
    } catch (e) {
      io.setStatus(failedStatus(e));
    } finally {
      d.after?.();
    }
  };
  return d.lane ? d.lane(steps) : steps();
}
