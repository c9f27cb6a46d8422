// The one ordered queue through which every change to the library runs: a step
// starts once every earlier step has settled, and a failed step does not break
// the chain.
let tail: Promise<unknown> = Promise.resolve();

export function enqueueMutation<T>(step: () => Promise<T> | T): Promise<T> {
  const run = tail.then(() => step());
  tail = run.catch(() => undefined);
  return run;
}
