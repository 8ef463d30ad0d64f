// The Word worker (export/word_worker.js), started on the first Word export or import.
import { workerClient } from '../core/worker_calls.js';

export const callWordWorker = workerClient('/assets/word_worker.js');
