// Two builds of the program measured in turns in one run, for a change's
// figures before and after it: BEFORE (the older build, required) and AFTER
// (build/nibrel unless given); TURNS turns (2 unless given).
import { cpus, loadavg } from 'node:os';
import { BINARY } from '../../tests/e2e/harness.mjs';

export const seconds = (v) => (v / 1000).toFixed(2);

/**
 * Runs `measure(binary)` for each build in each turn and prints a Markdown
 * table: `columns` the headings after the build's, `row(result)` a row's cells,
 * `units` what the heading says the figures are in.
 */
export async function compareBuilds(measure, columns, row, units = 'seconds') {
  const turns = Number(process.env.TURNS ?? 2);
  const builds = { before: process.env.BEFORE, after: process.env.AFTER ?? BINARY };
  if (!builds.before) throw new Error('BEFORE=/path/to/the/older/nibrel');
  const load = loadavg()[0];
  const runs = { before: [], after: [] };
  for (let turn = 0; turn < turns; turn++) {
    for (const [name, binary] of Object.entries(builds)) {
      console.error(`turn ${turn + 1}: ${name}`);
      runs[name].push(await measure(binary));
      console.error(JSON.stringify(runs[name].at(-1)));
    }
  }
  console.log(`${cpus().length} cores; load average ${load.toFixed(1)} before the run, ${loadavg()[0].toFixed(1)} after; ${units}`);
  console.log('');
  console.log(`| build (turn) | ${columns.join(' | ')} |`);
  console.log(`| --- |${columns.map(() => ' ---: |').join('')}`);
  for (let turn = 0; turn < turns; turn++) {
    for (const name of Object.keys(builds)) console.log(`| ${name} (${turn + 1}) | ${row(runs[name][turn]).join(' | ')} |`);
  }
}
