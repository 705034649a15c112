#!/usr/bin/env python3
"""Sizes of the production code: the functions longer than a limit and the
files longer than a limit, so that a unit that outgrew its one job is found.

  tools/code_sizes.py [--function-lines N] [--file-lines N] [--list] [--class NAME] [ROOT]

A function counts from the first line of its head (return type or name) to
the line of its closing brace, lambdas and local classes within it included;
a file by its lines. Sources are the .cpp and .h files of the program and
library folders (tests, benchmarks, tools and build folders left out).
Prints the counts; with --list every function and file over its limit too,
longest first; with --class the lines of that class's member functions, in
all, and the files that define them.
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


def functions(text):
    """(name, first line, last line) of each function defined in text."""
    code = strip(text)
    found = []
    stack = []  # kinds of the open braces: 'scope', 'func', 'other'
    head_start = 0  # where the text before the next brace at this level starts
    body = None  # (head, start line) of the function being read
    for i, c in enumerate(code):
        if c in ';{}' and stack and stack[-1] in ('func', 'other'):
            if c == '{':
                stack.append('other')
            elif c == '}':
                kind = stack.pop()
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
            if SCOPE.match(flat) or not flat:
                stack.append('scope')
            elif '(' in flat and '=' not in flat.split('(')[0] and not CONTROL.search(flat.split('(')[0]):
                first = head_start + (len(code[head_start:i]) - len(code[head_start:i].lstrip()))
                name = re.sub(r'\s*\(.*$', '', flat.split(')')[0] + ')').split()[-1] if '(' in flat else flat
                stack.append('func')
                body = (name, code.count('\n', 0, first) + 1)
            else:
                stack.append('other')
            head_start = i + 1
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('root', nargs='?', default=os.path.join(os.path.dirname(__file__), '..'))
    parser.add_argument('--function-lines', type=int, default=60)
    parser.add_argument('--file-lines', type=int, default=800)
    parser.add_argument('--list', action='store_true')
    parser.add_argument('--class', dest='cls')
    args = parser.parse_args()
    long_functions, long_files = [], []
    members = {}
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
                for func, first, last in functions(text):
                    if args.cls and func.startswith(args.cls + '::'):
                        members[shown] = members.get(shown, 0) + last - first + 1
                    if last - first + 1 > args.function_lines:
                        long_functions.append((last - first + 1, shown, first, func))
    print(f'functions over {args.function_lines} lines: {len(long_functions)}')
    print(f'files over {args.file_lines} lines: {len(long_files)}')
    if args.cls:
        print(f'{args.cls}: {sum(members.values())} lines of member functions')
        for shown, size in sorted(members.items()):
            print(f'  {size:5} {shown}')
    if args.list:
        for size, shown, first, func in sorted(long_functions, reverse=True):
            print(f'  {size:5} {shown}:{first} {func}')
        for size, shown in sorted(long_files, reverse=True):
            print(f'  {size:5} {shown}')
    return 0


if __name__ == '__main__':
    sys.exit(main())
