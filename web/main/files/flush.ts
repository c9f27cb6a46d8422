// Everything that holds unsaved text registers a flush here; quitting and the
// library export wait for all of them first.
type Flush = () => Promise<unknown>;

const flushes = new Set<Flush>();

export function registerFlush(flush: Flush): () => void {
  flushes.add(flush);
  return () => {
    flushes.delete(flush);
  };
}

/** Settles once every registered flush has settled, whatever their outcome. */
export async function flushAllAutosaves(): Promise<void> {
  await Promise.allSettled([...flushes].map((flush) => flush()));
}
