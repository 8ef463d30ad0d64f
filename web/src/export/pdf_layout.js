// Page layout for a platform whose native side prints a given rectangle in
// pages (not this program's road, which prints through the web view): the
// blocks of the container are moved off the page margins.

export const PDF_PAGE_WIDTH_PX = 794;
export const PDF_PAGE_HEIGHT_PX = 1123;
export const PDF_PAGE_MARGIN_PX = 48;

function spacer(height) {
  const el = document.createElement('div');
  el.style.height = `${height}px`;
  return el;
}

/** Moves every block that fits on a page off the margins; returns the page count. */
export function layoutPdfPages(container, pageHeight = PDF_PAGE_HEIGHT_PX, margin = PDF_PAGE_MARGIN_PX) {
  const usable = pageHeight - 2 * margin;
  const children = [...container.children];
  container.insertBefore(spacer(margin), container.firstChild);
  let page = 0;
  for (const child of children) {
    const top = child.offsetTop;
    const height = child.offsetHeight;
    while (top >= (page + 1) * pageHeight) page++;
    if (top + height <= (page + 1) * pageHeight - margin) continue;
    if (height <= usable) {
      container.insertBefore(spacer((page + 1) * pageHeight + margin - top), child);
      page++;
    } else {
      while (top + height > (page + 1) * pageHeight - margin) page++;
    }
  }
  const count = page + 1;
  container.style.height = `${count * pageHeight}px`;
  container.style.overflow = 'hidden';
  return count;
}
