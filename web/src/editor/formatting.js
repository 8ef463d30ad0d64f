// Formatting commands. Not built yet: each one says so in the status line.
import { reportNotReady } from '../core/status.js';

export function wrapSelection() {
  reportNotReady('格式');
}

export function insertLink() {
  reportNotReady('链接');
}
