# The two set-up commands: `make run` and `make test` (see README.md).
BUILD ?= build
CMAKE_FLAGS ?=

.PHONY: all deps build run test format clean

all: build

deps:
	scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELKORA_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD)

run: build
	scripts/run-panel $(BUILD)

test: build
	scripts/run-tests $(BUILD)

format:
	git ls-files '*.cpp' '*.hpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(BUILD)-asan
