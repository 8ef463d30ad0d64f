// Entry of the page bundle.
import { startup } from './startup.js';

startup();
