// The phone of the end-to-end tests: tests/e2e/phone.py, the remote suite's own
// client, kept running for a test and asked one JSON line at a time.
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import path from 'node:path';
import readline from 'node:readline';

const script = path.join(__dirname, 'phone.py');
const remoteSuite = path.resolve(__dirname, '../remote');

export class Phone {
  private readonly answers: ((line: string) => void)[] = [];
  private stderr = '';

  private constructor(private readonly proc: ChildProcessWithoutNullStreams) {
    readline.createInterface({ input: proc.stdout }).on('line', (line) => this.answers.shift()?.(line));
    proc.stderr.on('data', (d) => (this.stderr += d));
  }

  // Debian's python, which sees python3-websockets.
  static start(): Phone {
    return new Phone(
      spawn('/usr/bin/python3', [script], { env: { ...process.env, PYTHONPATH: remoteSuite }, stdio: 'pipe' }),
    );
  }

  /** One request; a failure on the phone's side throws with its text. */
  request<T>(op: string, args: Record<string, unknown> = {}): Promise<T> {
    return new Promise((resolve, reject) => {
      const ended = (): void => reject(new Error(`the phone ended: ${this.stderr}`));
      this.proc.once('exit', ended);
      this.answers.push((line) => {
        this.proc.off('exit', ended);
        const answer = JSON.parse(line) as { ok: boolean; value?: T; error?: string };
        if (answer.ok) resolve(answer.value as T);
        else reject(new Error(`phone ${op}: ${answer.error}`));
      });
      this.proc.stdin.write(JSON.stringify({ op, ...args }) + '\n');
    });
  }

  close(): void {
    this.proc.stdin.end();
    this.proc.kill('SIGKILL');
  }
}
