// Entry of the page bundle: the event sink for the native side first, then
// the start-up steps.
import { installEventSink } from './core/bridge.js';
import { startup } from './app/startup.js';

installEventSink();
startup();
