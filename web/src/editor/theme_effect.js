// Sent to the editor when the user changes the theme, so that what draws
// itself in the theme's colours (diagrams) is drawn again.
import { StateEffect } from '@codemirror/state';

export const themeChangedEffect = StateEffect.define();
