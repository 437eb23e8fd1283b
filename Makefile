# The README's commands. `make run` and `make test` do all set-up themselves.
SHELL := /bin/bash
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
APT_PACKAGES := $(shell grep -v '^\#' deps/apt-packages.txt | grep -v '^$$')

.PHONY: run test deps system-deps build ui host serve bench clean

run: build
	@if [ -z "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  echo "No display: starting the program under Xvfb (DISPLAY=:99)"; \
	  Xvfb :99 -screen 0 1600x1000x24 -nolisten tcp -noreset >/dev/null 2>&1 & xpid=$$!; \
	  sleep 1; DISPLAY=:99 ./$(BUILD)/quorvalin; status=$$?; kill $$xpid; exit $$status; \
	else ./$(BUILD)/quorvalin; fi

test: build
	@bash tests/run_all.sh $(BUILD)

# Installs only what is missing; quick when everything is there. The build
# installs the page's packages itself, beside the host's compile.
deps: system-deps
	@sh tools/page_packages.sh

system-deps:
	@missing=$$(dpkg-query -W -f='$${db:Status-Abbrev} $${Package}\n' $(APT_PACKAGES) 2>/dev/null \
	    | awk '$$1 == "ii" { print $$2 }' | sort | comm -13 - <(printf '%s\n' $(APT_PACKAGES) | sort)); \
	if [ -n "$$missing" ]; then \
	  echo "Installing Debian packages:" $$missing; \
	  SUDO=$$( [ "$$(id -u)" = 0 ] || echo sudo ); \
	  $$SUDO apt-get update -q && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -q $$missing; \
	fi

build: system-deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) > /dev/null
	@cmake --build $(BUILD) -j$(JOBS)

# The page alone, for a browser, at http://localhost:1420/
serve: deps
	@cd ui && npm run --silent build && npx vite preview --port 1420 --strictPort

bench: build
	@for b in bench/*.sh; do echo "== $$b"; BUILD_DIR=$(BUILD) bash "$$b" || exit 1; done

clean:
	rm -rf $(BUILD) ui/dist
