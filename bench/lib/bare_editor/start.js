// The bare editor as a page start (bench/startup.mjs --bare-editor): the
// editor made with the program's welcome text and focused, then the same
// first message the program's page sends, which the bare window prints as
// page-ready. The marks are read by the benchmark as the program's are.
import { EditorView } from '@codemirror/view';
import { EditorState } from '@codemirror/state';
import { welcomeText } from '../../../web/src/editor/editor_model.js';
import { bareExtensions } from './setup.js';

performance.mark('start-up');
const view = new EditorView({
  parent: document.getElementById('editor'),
  state: EditorState.create({ doc: welcomeText('Ctrl+'), extensions: bareExtensions }),
});
performance.mark('editor');
view.focus();
performance.mark('focus');
window.webkit.messageHandlers.nibrel.postMessage({ cmd: 'take_pending_open', args: {} });
