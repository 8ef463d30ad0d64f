// Start-up: listen for the native events, then take the files waiting to
// be opened.
import { installEventSink, invoke, listen } from './bridge.js';

export async function startup() {
  installEventSink();
  const perf = document.getElementById('perf');
  listen('menu', ({ payload }) => {
    perf.textContent = `menu: ${payload}`;
  });
  listen('open-file', ({ payload }) => {
    perf.textContent = `open-file: ${JSON.stringify(payload)}`;
  });
  try {
    const paths = await invoke('take_pending_open');
    perf.textContent = `pending: ${JSON.stringify(paths)}`;
  } catch (e) {
    perf.textContent = `take_pending_open 失败：${e}`;
  }
}
