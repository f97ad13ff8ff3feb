// The package's TypeScript declarations, as a user's compiler reads them:
// a consumer compiled with tsc --strict against the package folder.
import { test } from 'node:test';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

test('the declarations type-check a consumer, and reject its misuses', () => {
  const dir = mkdtempSync(join(tmpdir(), 'rollfx-types-'));
  try {
    writeFileSync(join(dir, 'tsconfig.json'), JSON.stringify({
      compilerOptions: { strict: true, noEmit: true, module: 'nodenext', moduleResolution: 'nodenext', target: 'es2022',
        lib: ['es2022', 'dom'], types: [], paths: { rollfx: [join(process.env.ROLLFX_PACKAGE, 'rollfx.d.ts')] } },
      files: [join(here, 'types_consumer.ts')],
    }));
    execFileSync(process.execPath, [join(here, '../node_modules/typescript/bin/tsc'), '-p', join(dir, 'tsconfig.json')],
      { stdio: 'inherit' });
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
