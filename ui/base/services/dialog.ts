// The host's dialog service: native message boxes and file choosers.
import { invoke } from '../host';

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface MessageOptions {
  title?: string;
  kind?: 'info' | 'warning' | 'error';
  buttons?: string[];
}

/** Answers the label of the pressed button ("cancel" when closed without one). */
export function message(text: string, options: MessageOptions = {}): Promise<string> {
  return invoke<string>('plugin:dialog|message', { message: text, ...options });
}

export function open(options: { multiple?: boolean; filters?: FileFilter[] }): Promise<string | string[] | null> {
  return invoke('plugin:dialog|open', { multiple: false, ...options });
}

export function save(options: { defaultPath?: string; filters?: FileFilter[] }): Promise<string | null> {
  return invoke('plugin:dialog|save', options);
}
