// A bare CodeMirror 6 editor: the basic setup, Markdown and line wrapping,
// the yardstick of the page benchmark.
import { EditorView, basicSetup } from 'codemirror';
import { EditorState } from '@codemirror/state';
import { markdown } from '@codemirror/lang-markdown';
import { syntaxTree } from '@codemirror/language';

const extensions = [basicSetup, markdown(), EditorView.lineWrapping];
const view = new EditorView({ parent: document.getElementById('editor'), state: EditorState.create({ doc: '' }) });

// Loads a text into the editor (as the page does when it opens a file).
window.bareOpen = (text) => view.setState(EditorState.create({ doc: text, extensions }));
window.bareView = view;
// How far the parser has reached.
window.bareTreeLength = () => syntaxTree(view.state).length;
