# The two entry points of a fresh machine: `make demo` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps configure build demo test bench clean

deps:
	scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The demo installs the sample distribution with `setup /q` on a fresh Windows machine in a
# temporary folder and shows the log's last line, the Uninstall entries, the file and the value;
# then again on a second machine through setup's wizard in a real window (offscreen without a
# display), played by zt-wizardwalk, whose pictures of the pages land in $(BUILD)/demo-wizard/.
demo: build
	scripts/demo $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	scripts/run-benchmarks $(BUILD)

clean:
	rm -rf $(BUILD)
