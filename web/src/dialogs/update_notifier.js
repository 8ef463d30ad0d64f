// The update toast: the silent check after start, the manual check, the
// offered release with its notes, the download with its progress, closing
// the documents, the install and the relaunch. Everything from the network
// goes in as text.
import { processService, updater } from '../core/bridge.js';
import { setStatus } from '../core/status.js';
import { closeAllTabsThen } from '../documents/closing.js';
import { newProgress, progressStep } from './update_model.js';

const byId = (id) => document.getElementById(id);

// A download or install is under way: a check then leaves the toast alone.
let busy = false;

function setButtons({ later, now, laterText = '稍后' }) {
  byId('update-later').disabled = !later;
  byId('update-later').textContent = laterText;
  byId('update-now').disabled = !now;
}

const setText = (text) => (byId('update-progress-text').textContent = text);
const setWidth = (percent) => (byId('update-progress-bar').style.width = `${percent}%`);

async function updateNow() {
  busy = true;
  setButtons({ later: false, now: false });
  byId('update-progress').classList.remove('hidden');
  setText('');
  const progress = newProgress();
  try {
    await updater.download((payload) => {
      const step = progressStep(progress, payload);
      if (!step) return;
      setText(step.text);
      if (step.width !== null) setWidth(step.width);
    });
    const closed = await closeAllTabsThen(async () => {
      setText('安装中，正在重启…');
      await updater.install();
      await processService.relaunch();
    });
    if (!closed) {
      setText('更新已下载。处理好未保存文档后再点「立即更新」即可安装');
      setButtons({ later: true, now: true });
      busy = false;
    }
  } catch (e) {
    setText(`更新失败：${e}`);
    setButtons({ later: true, now: false, laterText: '关闭' });
    busy = false;
  }
}

function showRelease(release) {
  byId('update-ver').textContent = `v${release.version}`;
  byId('update-notes').textContent = release.body ? String(release.body) : '（无更新说明）';
  byId('update-progress').classList.add('hidden');
  setWidth(0);
  setText('');
  setButtons({ later: true, now: true });
  byId('update-later').onclick = () => byId('update-toast').classList.add('hidden');
  byId('update-now').onclick = () => updateNow();
  byId('update-toast').classList.remove('hidden');
}

/** Asks the updater for a newer release; silent: only the console hears of failures and "no release". */
export async function checkForUpdates(silent) {
  let release;
  try {
    release = await updater.check();
  } catch (e) {
    if (silent) console.warn('检查更新失败：', e);
    else setStatus(`检查更新失败：${e}`);
    return;
  }
  if (!release) {
    if (!silent) setStatus('已是最新版本 ✓');
    return;
  }
  if (busy) return;
  showRelease(release);
}
