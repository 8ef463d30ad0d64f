// The one escape of text for HTML markup and attribute values. Pure.

const ENTITIES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };

/** "&", "<", ">" and the double quote written as entities. */
export function escapeHtml(text) {
  return String(text ?? '').replace(/[&<>"]/g, (c) => ENTITIES[c]);
}

const NAMED = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", '#39': "'" };

/** The few entities that marked writes into attribute values, decoded. */
export function decodeAttributeEntities(text) {
  return String(text).replace(/&(amp|lt|gt|quot|apos|#39|#(\d+)|#x([0-9a-f]+));/gi, (m, name, dec, hex) => {
    if (dec) return String.fromCodePoint(Number(dec));
    if (hex) return String.fromCodePoint(parseInt(hex, 16));
    return NAMED[name.toLowerCase()] ?? m;
  });
}
