// The unsaved-changes dialog: one question at a time, answered "save",
// "discard" or "cancel".
import { editorView } from '../editor/view.js';

/** Resolver of the open question, or null. */
let pendingCloseAnswer = null;

/** The dialog holds an open question. */
export function closeQuestionOpen() {
  return pendingCloseAnswer !== null;
}

/** Asks what to do with a document's unsaved changes: "save", "discard" or "cancel". */
export function askCloseChoice(name) {
  if (pendingCloseAnswer) answerCloseDialog('cancel');
  document.getElementById('close-msg').textContent = `「${name}」有未保存的改动。`;
  document.getElementById('close-overlay').hidden = false;
  document.getElementById('close-save').focus();
  return new Promise((resolve) => {
    pendingCloseAnswer = resolve;
  });
}

export function answerCloseDialog(answer) {
  const resolve = pendingCloseAnswer;
  if (!resolve) return;
  document.getElementById('close-overlay').hidden = true;
  pendingCloseAnswer = null;
  resolve(answer);
  editorView.focus();
}

/** The dialog's buttons and its backdrop. */
export function wireCloseDialog() {
  const overlay = document.getElementById('close-overlay');
  document.getElementById('close-save').addEventListener('click', () => answerCloseDialog('save'));
  document.getElementById('close-discard').addEventListener('click', () => answerCloseDialog('discard'));
  document.getElementById('close-cancel').addEventListener('click', () => answerCloseDialog('cancel'));
  overlay.addEventListener('click', (e) => {
    if (e.target === overlay) answerCloseDialog('cancel');
  });
}

/** Escape while the dialog is shown answers "cancel". */
export function closeDialogEscape(e) {
  if (e.key !== 'Escape' || document.getElementById('close-overlay').hidden) return false;
  answerCloseDialog('cancel');
  return true;
}
