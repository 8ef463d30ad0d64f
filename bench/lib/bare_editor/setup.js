// The bare editor's extensions: CodeMirror's basic setup, its Markdown
// language and line wrapping.
import { basicSetup } from 'codemirror';
import { EditorView } from '@codemirror/view';
import { markdown } from '@codemirror/lang-markdown';

export const bareExtensions = [basicSetup, markdown(), EditorView.lineWrapping];
