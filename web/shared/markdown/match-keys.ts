// Which keys of a sequence are still there, in order, in a later one: the longest common
// subsequence, as pairs [oldIndex, newIndex]. Blocks of a note, items of a list, rows of a
// table.

// Past this many cells the table is not built: each key is matched to its next occurrence.
const LCS_MAX_CELLS = 4_000_000;

export function matchKeys(oldKeys: string[], newKeys: string[]): [number, number][] {
  const pairs: [number, number][] = [];
  let lo = 0;
  while (lo < oldKeys.length && lo < newKeys.length && oldKeys[lo] === newKeys[lo]) {
    pairs.push([lo, lo]);
    lo++;
  }
  let oe = oldKeys.length;
  let ne = newKeys.length;
  const tail: [number, number][] = [];
  while (oe > lo && ne > lo && oldKeys[oe - 1] === newKeys[ne - 1]) {
    oe--;
    ne--;
    tail.unshift([oe, ne]);
  }
  const rows = oe - lo;
  const cols = ne - lo;
  if (rows > 0 && cols > 0) {
    if (rows * cols > LCS_MAX_CELLS) {
      const where = new Map<string, number[]>();
      for (let i = lo; i < oe; i++) {
        const list = where.get(oldKeys[i]!) ?? [];
        list.push(i);
        where.set(oldKeys[i]!, list);
      }
      let from = lo;
      for (let j = lo; j < ne; j++) {
        const list = where.get(newKeys[j]!);
        if (!list) continue;
        while (list.length && list[0]! < from) list.shift();
        if (list.length) {
          const i = list.shift()!;
          pairs.push([i, j]);
          from = i + 1;
        }
      }
    } else {
      const w = cols + 1;
      const table = new Uint32Array((rows + 1) * w);
      for (let i = rows - 1; i >= 0; i--) {
        for (let j = cols - 1; j >= 0; j--) {
          table[i * w + j] =
            oldKeys[lo + i] === newKeys[lo + j]
              ? table[(i + 1) * w + j + 1]! + 1
              : Math.max(table[(i + 1) * w + j]!, table[i * w + j + 1]!);
        }
      }
      let i = 0;
      let j = 0;
      while (i < rows && j < cols) {
        if (oldKeys[lo + i] === newKeys[lo + j]) {
          pairs.push([lo + i, lo + j]);
          i++;
          j++;
        } else if (table[(i + 1) * w + j]! >= table[i * w + j + 1]!) i++;
        else j++;
      }
    }
  }
  return pairs.concat(tail);
}
