// The live preview: its extensions in their order, assembled here from one
// file per feature. Start-up hands the list to the editor setup, which puts
// it in the preview slot outside source mode. None is built yet.

export function livePreviewExtensions() {
  return [];
}
