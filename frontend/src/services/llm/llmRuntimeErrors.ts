// A refused language-model configuration: the message is shown as it is.
export class LlmConfigValidationError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'LlmConfigValidationError';
  }
}
