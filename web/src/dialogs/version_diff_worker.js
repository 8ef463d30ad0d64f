// The version dialog's line comparison, worked out off the page's thread:
// each call { oldText, newText } is answered with the result diffSummary gives.
import { serveWorkerCalls } from '../core/worker_calls.js';
import { diffSummary } from './version_model.js';

serveWorkerCalls(({ oldText, newText }) => diffSummary(oldText, newText));
