// The update toast's progress: totals from the service's download events
// and the texts shown for them. Pure: no DOM, no channel.

const MB = 1048576;

/** Bytes as MB with exactly one decimal. */
export const toMB = (bytes) => (bytes / MB).toFixed(1);

/** A fresh count: { total, received }. */
export const newProgress = () => ({ total: 0, received: 0 });

/**
 * Takes one download event {event, data} into `progress` and answers what
 * the toast shows: { text, width } (width in percent, or null to keep it).
 */
export function progressStep(progress, { event, data } = {}) {
  if (event === 'Started') {
    progress.total = Number(data?.contentLength) > 0 ? Number(data.contentLength) : 0;
    progress.received = 0;
    return { text: progress.total ? `下载中…（${toMB(progress.total)} MB）` : '下载中…', width: null };
  }
  if (event === 'Progress') {
    progress.received += Number(data?.chunkLength) > 0 ? Number(data.chunkLength) : 0;
    if (progress.total > 0) {
      const p = Math.min(100, Math.round((progress.received / progress.total) * 100));
      return { text: `下载 ${p}%（${toMB(progress.received)} / ${toMB(progress.total)} MB）`, width: p };
    }
    return { text: `已下载 ${toMB(progress.received)} MB`, width: null };
  }
  if (event === 'Finished') return { text: '下载完成', width: 100 };
  return null;
}
