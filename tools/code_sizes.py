#!/usr/bin/env python3
"""Sizes of the production code: the functions longer than a limit and the
files longer than a limit, so that a unit that outgrew its one job is found.

  tools/code_sizes.py [--function-lines N] [--file-lines N] [--class-lines N] [--list]
                      [--class NAME] [ROOT]

A function counts from the first line of its head (return type or name) to
the line of its closing brace, lambdas and local classes within it included;
a file by its lines; a class by the lines of its member functions, those
defined in its body included. Sources are the .cpp and .h files of the
program and library folders (tests, benchmarks, tools and build folders left
out). Prints the counts; with --list every function, file and class over its
limit too, longest first; with --class the lines of the member functions of
each class of that name (Restore::TMainForm and Device::TMainForm apart; a
name with its namespace picks one), in all and by the file that defines them.
"""

import argparse
import os
import re
import sys

FOLDERS = ('base', 'common', 'engine', 'platform', 'dialogs', 'scheduling', 'mail', 'mailbackup',
           'mainprogram', 'restore', 'starter', 'watchdog', 'device')

CONTROL = re.compile(r'\b(if|for|while|switch|catch|do|else|try)\s*$')
SCOPE = re.compile(r'^(template\s*<.*>\s*)?(namespace|class|struct|union|enum|extern\s*"C")\b')


def strip(text):
    """The text with comments, strings, character literals and preprocessor
    lines blanked, line ends kept, so that braces and parentheses in them do
    not count."""
    text = re.sub(r'^[ \t]*#(?:[^\n]*\\\n)*[^\n]*', lambda m: re.sub(r'[^\n]', ' ', m.group(0)), text,
                  flags=re.M)
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            j = text.find('\n', i)
            j = n if j < 0 else j
            out.append(' ' * (j - i))
            i = j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r'[^\n]', ' ', text[i:j]))
            i = j
        elif c == 'R' and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == '_')):
            k = text.find('(', i)
            delim = ')' + text[i + 2:k] + '"'
            j = text.find(delim, k)
            j = n if j < 0 else j + len(delim)
            out.append('""' + re.sub(r'[^\n]', ' ', text[i + 2:j]))
            i = j
        elif c in '"\'':
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == '\\' else 1
            out.append(c + ' ' * (min(j, n) - i - 1) + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return ''.join(out)


SCOPE_NAME = re.compile(r'^(?:template\s*<.*>\s*)?(namespace|class|struct|union)\s+(?:\[\[[^]]*\]\]\s*)?'
                        r'(?:alignas\s*\([^)]*\)\s*)?([A-Za-z_][\w:]*)')


def functions(text):
    """(qualified name, first line, last line) of each function defined in
    text. The name carries the namespaces and classes around its definition
    as well as its own qualification (Restore::TMainForm::FormShow, also
    where a using-declaration brought TMainForm in), so that a member defined
    in its class's body counts for that class and two programs' classes of
    one name stay apart. Also the names of the namespaces and classes opened
    in text, as sets, and the namespaces its using-directives name."""
    code = strip(text)
    found = []
    namespaces, classes = set(), set()
    usings = {m.group(2): m.group(1) + m.group(2)
              for m in re.finditer(r'^\s*using\s+((?:\w+::)+)(\w+)\s*;', code, flags=re.M)}
    used = re.findall(r'^\s*using\s+namespace\s+([\w:]+)\s*;', code, flags=re.M)
    stack = []  # the open braces: (kind, name), kind 'namespace', 'class', 'scope', 'func' or 'other'
    head_start = 0  # where the text before the next brace at this level starts
    body = None  # (name, start line) of the function being read

    def outer():
        return [name for kind, name in stack if kind in ('namespace', 'class') and name]

    for i, c in enumerate(code):
        if c in ';{}' and stack and stack[-1][0] in ('func', 'other'):
            if c == '{':
                stack.append(('other', ''))
            elif c == '}':
                kind, _ = stack.pop()
                if kind == 'func' and body:
                    found.append((body[0], body[1], code.count('\n', 0, i) + 1))
                    body = None
                    head_start = i + 1
            continue
        if c == ';':
            head_start = i + 1
        elif c == '}':
            if stack:
                stack.pop()
            head_start = i + 1
        elif c == '{':
            head = code[head_start:i].strip()
            flat = ' '.join(head.split())
            named = SCOPE_NAME.match(flat)
            if named:
                kind = 'namespace' if named.group(1) == 'namespace' else 'class'
                stack.append((kind, named.group(2)))
                (namespaces if kind == 'namespace' else classes).add('::'.join(outer()))
            elif SCOPE.match(flat) or not flat:
                stack.append(('scope', ''))
            elif '(' in flat and '=' not in flat.split('(')[0] and not CONTROL.search(flat.split('(')[0]):
                first = head_start + (len(code[head_start:i]) - len(code[head_start:i].lstrip()))
                name = re.sub(r'\s*\(.*$', '', flat.split(')')[0] + ')').split()[-1]
                head, _, rest = name.partition('::')
                if rest and head in usings:
                    name = usings[head] + '::' + rest
                stack.append(('func', ''))
                body = ('::'.join(outer() + [name]), code.count('\n', 0, first) + 1)
            else:
                stack.append(('other', ''))
            head_start = i + 1
    return found, namespaces, classes, used


def owner(name, namespaces, classes, used):
    """The class a function of that qualified name is a member of, or None
    for a free function; a class named without its namespace is looked for
    in the namespaces of the file's using-directives."""
    parts = name.split('::')[:-1]
    if not parts or '::'.join(parts) in namespaces:
        return None
    cls = '::'.join(parts)
    if cls not in classes:
        cls = next((f'{space}::{cls}' for space in used if f'{space}::{cls}' in classes), cls)
    return cls


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('root', nargs='?', default=os.path.join(os.path.dirname(__file__), '..'))
    parser.add_argument('--function-lines', type=int, default=60)
    parser.add_argument('--file-lines', type=int, default=800)
    parser.add_argument('--class-lines', type=int, default=600)
    parser.add_argument('--list', action='store_true')
    parser.add_argument('--class', dest='cls')
    args = parser.parse_args()
    long_functions, long_files = [], []
    defined = []  # (qualified name, lines, file, the namespaces its file uses)
    namespaces, classes = set(), set()
    for folder in FOLDERS:
        for base, _, names in os.walk(os.path.join(args.root, folder)):
            for name in sorted(names):
                if not name.endswith(('.cpp', '.h')):
                    continue
                path = os.path.join(base, name)
                shown = os.path.relpath(path, args.root)
                with open(path, encoding='utf-8', errors='replace') as f:
                    text = f.read()
                lines = text.count('\n')
                if lines > args.file_lines:
                    long_files.append((lines, shown))
                found, opened, declared, used = functions(text)
                namespaces |= opened
                classes |= declared
                for func, first, last in found:
                    defined.append((func, last - first + 1, shown, used))
                    if last - first + 1 > args.function_lines:
                        long_functions.append((last - first + 1, shown, first, func))
    sizes = {}  # class -> {file: lines of its member functions there}
    for func, size, shown, used in defined:
        cls = owner(func, namespaces, classes, used)
        if cls:
            files = sizes.setdefault(cls, {})
            files[shown] = files.get(shown, 0) + size
    long_classes = sorted(((sum(files.values()), cls) for cls, files in sizes.items()
                           if sum(files.values()) > args.class_lines), reverse=True)
    print(f'functions over {args.function_lines} lines: {len(long_functions)}')
    print(f'files over {args.file_lines} lines: {len(long_files)}')
    print(f'classes over {args.class_lines} lines of member functions: {len(long_classes)}')
    if args.cls:
        matching = sorted(cls for cls in sizes if cls == args.cls or cls.endswith('::' + args.cls))
        if not matching:
            print(f'{args.cls}: no member functions')
        for cls in matching:
            print(f'{cls}: {sum(sizes[cls].values())} lines of member functions')
            for shown, size in sorted(sizes[cls].items()):
                print(f'  {size:5} {shown}')
    if args.list:
        for size, shown, first, func in sorted(long_functions, reverse=True):
            print(f'  {size:5} {shown}:{first} {func}')
        for size, shown in sorted(long_files, reverse=True):
            print(f'  {size:5} {shown}')
        for size, cls in long_classes:
            print(f'  {size:5} {cls} ({", ".join(sorted(sizes[cls]))})')
    return 0


if __name__ == '__main__':
    sys.exit(main())
