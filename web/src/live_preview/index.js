// The live preview: its extensions in their order, assembled here from one
// file per feature. Start-up hands the list to the editor setup, which puts
// it in the preview slot outside source mode.
import { definitionLinesField, livePreviewPlugin } from './preview_core.js';
import { inlineMathPlugin, mathBlockField } from './math.js';
import { inlineExtrasPlugin } from './inline_extras.js';
import { tocField } from './toc.js';
import { tableAtomicRanges, tableField } from '../tables/table_editor.js';
import { transclusionField } from './transclusion.js';
import { diagramField } from './diagrams.js';
import { clickAnchor } from './click_anchor.js';
import { blockWidgetSet } from './block_widgets.js';
import { fontWarmup } from './font_warmup.js';

// Every block field's widgets, as one set to the editor (in this order of precedence).
export const blockWidgets = blockWidgetSet([
  (state) => state.field(tableField).deco,
  (state) => state.field(mathBlockField).decorations,
  (state) => state.field(tocField).decorations,
  (state) => state.field(transclusionField).shown,
  (state) => state.field(diagramField).shown,
]);

export { loadMathTypesetter } from '../core/math_renderer.js';

export function livePreviewExtensions() {
  return [definitionLinesField, livePreviewPlugin, tableField, blockWidgets, tableAtomicRanges, inlineMathPlugin, mathBlockField, inlineExtrasPlugin, tocField, transclusionField, diagramField, clickAnchor, fontWarmup];
}
