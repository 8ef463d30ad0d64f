// The version dialog's line comparison, worked out off the page's thread:
// each message { seq, oldText, newText } is answered with { seq, result },
// the result as diffSummary gives it.
import { diffSummary } from './version_model.js';

self.onmessage = ({ data: { seq, oldText, newText } }) => {
  self.postMessage({ seq, result: diffSummary(oldText, newText) });
};
