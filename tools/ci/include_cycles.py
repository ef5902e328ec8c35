#!/usr/bin/env python3
"""Lists include cycles between the modules of a folder (default: display/). A module
is a header and the sources that implement it (X.h, X.cpp, X_<topic>.cpp); module A
depends on B when a file of A includes <folder>/B.h. Exits 1 when there is a cycle."""
import glob, os, re, sys

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..')
folders = sys.argv[1:] or ['display']
found = False
for folder in folders:
    files = glob.glob(os.path.join(root, folder, '*.cpp')) + glob.glob(os.path.join(root, folder, '*.h'))
    module = lambda f: re.sub(r'(_[a-z]+)?\.(cpp|h)$', '', os.path.basename(f))
    graph = {}
    for f in files:
        m = module(f)
        for inc in re.findall(r'#include "%s/([^"/]+)"' % re.escape(folder), open(f, encoding='utf-8').read()):
            if module(inc) != m:
                graph.setdefault(m, set()).add(module(inc))
    state, cycles = {}, []
    def visit(u, stack):
        state[u] = 1
        stack.append(u)
        for v in sorted(graph.get(u, ())):
            if state.get(v) == 1:
                cycles.append(stack[stack.index(v):] + [v])
            elif not state.get(v):
                visit(v, stack)
        stack.pop()
        state[u] = 2
    for u in sorted(graph):
        if not state.get(u):
            visit(u, [])
    for c in cycles:
        print('%s: include cycle %s' % (folder, ' -> '.join(c)))
        found = True
sys.exit(1 if found else 0)
