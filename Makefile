# The two commands of the README. Both install what they need first.
.PHONY: run test build

build:
	scripts/install-deps
	scripts/build build

run: build
	./build/quillmere

test:
	scripts/install-deps
	scripts/test
