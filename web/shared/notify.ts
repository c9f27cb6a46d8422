// The seam through which shared rules tell the user about a failure. The main
// window's toast layer installs itself as the sink; until then, and on pages
// without toasts, the text goes to the console.
type Sink = (text: string) => void;

let sink: Sink | null = null;

export function setNotifySink(next: Sink | null): void {
  sink = next;
}

export function notifyUser(text: string): void {
  if (sink) sink(text);
  else console.info(`[notice] ${text}`);
}
