// Questions to the user in native dialogs.
import { invoke } from './client';

// A modal yes/no question for this window; true only for yes. Other windows go
// on working while it is open.
export function confirm(message: string): Promise<boolean> {
  return invoke<boolean>('plugin:dialog|confirm', { message });
}
