// Entry of the page bundle: the event sink for the native side first, then
// the start-up steps.
import { installEventSink } from './bridge.js';
import { startup } from './startup.js';

installEventSink();
startup();
