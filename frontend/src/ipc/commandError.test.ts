import { afterEach, describe, expect, it } from 'vitest';
import { resetPageBridgeForTests } from './bridge';
import {
  CommandInvokeError,
  commandErrorMessage,
  invokeStructured,
  isCommandErrorCode,
  parseCommandError,
} from './commandError';

describe('parseCommandError', () => {
  it.each([
    ['JSON object text', '{"code":"project_not_found","message":"项目不存在。"}', 'project_not_found', '项目不存在。'],
    ['JSON text with blanks around it', '  {"code":"db","message":"数据库错误"}  ', 'db', '数据库错误'],
    ['brace text that is no JSON', '{not json', 'unknown', '{not json'],
    ['JSON object without message', '{"code":"x"}', 'unknown', '{"code":"x"}'],
    ['JSON object with a non-text code', '{"code":7,"message":"坏了"}', 'unknown', '坏了'],
    ['plain text', '文件不存在。', 'unknown', '文件不存在。'],
    ['empty text', '', 'unknown', ''],
  ])('%s', (_name, rejection, code, message) => {
    expect(parseCommandError(rejection)).toEqual({ code, message });
  });

  it.each([
    ['object with code and message', { code: 'target_file_exists', message: '目标文件已存在' }, 'target_file_exists', '目标文件已存在'],
    ['object with message only', { message: '失败' }, 'unknown', '失败'],
    ['an Error', new Error('boom'), 'unknown', 'boom'],
    ['a number', 42, 'unknown', '42'],
    ['null', null, 'unknown', 'null'],
  ])('%s', (_name, rejection, code, message) => {
    expect(parseCommandError(rejection)).toEqual({ code, message });
  });

  it('reads codes and messages for callers that branch', () => {
    const r = '{"code":"empty_project_name","message":"项目名称不能为空。"}';
    expect(commandErrorMessage(r)).toBe('项目名称不能为空。');
    expect(isCommandErrorCode(r, 'empty_project_name')).toBe(true);
    expect(isCommandErrorCode('plain', 'empty_project_name')).toBe(false);
  });
});

describe('invokeStructured', () => {
  afterEach(() => {
    delete window.__VELTO_NATIVE_INVOKE__;
    resetPageBridgeForTests();
  });

  it.each([
    ['an object body', JSON.stringify({ code: 'empty_project_name', message: '项目名称不能为空。' })],
    ['a JSON text holding the object', JSON.stringify(JSON.stringify({ code: 'empty_project_name', message: '项目名称不能为空。' }))],
  ])('turns %s into a CommandInvokeError', async (_name, body) => {
    window.__VELTO_NATIVE_INVOKE__ = async () => ({ status: 400, body });
    const err = await invokeStructured('rename_project', { projectId: 'p', name: ' ' }).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(CommandInvokeError);
    const e = err as CommandInvokeError;
    expect(e.name).toBe('CommandInvokeError');
    expect(e.code).toBe('empty_project_name');
    expect(e.message).toBe('项目名称不能为空。');
    expect(e.dto).toEqual({ code: 'empty_project_name', message: '项目名称不能为空。' });
  });
});
