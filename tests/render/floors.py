"""No include in tools/render runs back up a floor: each folder includes only the folders listed
before it in tools/render/CMakeLists.txt's list of folders ("#   common/  ..."), and itself.

    python3 floors.py TOOLS_RENDER_FOLDER
"""

import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1])
floors = re.findall(r"^#   (\w+)/", (root / "CMakeLists.txt").read_text(), re.MULTILINE)
folders = sorted(p.name for p in root.iterdir() if p.is_dir())

if sorted(floors) != folders:
    sys.exit(f"the folders {folders} are not the floors listed in CMakeLists.txt: {floors}")

wrong = []

for source in sorted(root.glob("*/*")):
    floor = floors.index(source.parent.name)

    for number, line in enumerate(source.read_text().splitlines(), 1):
        included = re.match(r'#include "(\w+)/', line)

        if included and included.group(1) in floors and floors.index(included.group(1)) > floor:
            wrong.append(f"{source.relative_to(root)}:{number}: {line} (a floor above {source.parent.name}/)")

if wrong:
    sys.exit("\n".join(wrong))

print(f"{len(floors)} floors, each including only those below it: {' < '.join(floors)}")
