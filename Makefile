# Email — build, run and test from a fresh clone.
#   make run    install packages, build, start the program
#   make test   install packages, build, run every test
BUILD ?= build
JOBS  ?= $(shell nproc)
# Packages are installed as root, or through sudo; sudo drops DEBIAN_FRONTEND, so it is passed by env.
SUDO  := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
# A compiler cache speeds rebuilds where one is installed; the build does not need it.
LAUNCHER := $(shell command -v ccache >/dev/null 2>&1 && echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

# Everything the build, the program and the tests need, as Debian packages.
PACKAGES := \
	build-essential cmake ninja-build pkg-config \
	qt6-base-dev qt6-base-dev-tools qt6-l10n-tools qt6-translations-l10n \
	libqt6sql6-sqlite libqt6printsupport6 libsqlite3-dev \
	libqt6sql6-psql libpq-dev postgresql \
	qtkeychain-qt6-dev libcurl4-openssl-dev libssl-dev ca-certificates \
	libxlsxwriter-dev zlib1g-dev libarchive-dev libzip-dev libfreexl-dev \
	fonts-noto-cjk fonts-morisawa-bizud-gothic \
	python3 python3-aiosmtpd python3-pyftpdlib python3-openssl python3-openpyxl \
	openssl lhasa jlha-utils libarchive-tools gzip \
	clang libclang-rt-14-dev poppler-utils \
	libgmime-3.0-dev dovecot-imapd dovecot-pop3d \
	xvfb xauth dbus-x11 at-spi2-core python3-pyatspi python3-pil xdotool \
	desktop-file-utils appstream dpkg-dev file lintian \
	dbus-daemon libsecret-1-0 python3-gi

.PHONY: deps configure program build run test install package bench postal clean screenshots diagram

deps:
	@if dpkg-query -W -f='$${Status}\n' $(PACKAGES) 2>/dev/null | grep -vq '^install ok installed$$' \
	   || [ "$$(dpkg-query -W -f='$${Status}\n' $(PACKAGES) 2>/dev/null | wc -l)" -ne "$(words $(PACKAGES))" ]; then \
		if [ -n "$(SUDO)" ] && ! command -v sudo >/dev/null 2>&1; then \
			echo "Some Debian packages this program needs are missing, and installing them needs root."; \
			echo "Run once as root:  su -c 'make deps'   then run this command again."; \
			exit 1; \
		fi; \
		$(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get update -qq && \
		$(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $(PACKAGES); \
	fi

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# What the program needs, without the tests and benchmarks (a first `make run` takes minutes less).
PROGRAM_TARGETS := Email lzh-tool email-postal
configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(LAUNCHER)

program: configure
	cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAM_TARGETS)

run: program
	$(BUILD)/src/app/Email

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# Installs into PREFIX (default /usr/local): the program, the lzh and postal tools, the menu entry.
PREFIX ?= /usr/local
install: build
	$(SUDO) cmake --install $(BUILD) --prefix $(PREFIX)

# A Debian package of the program in build/: apt install ./build/email_*.deb
package: build
	cd $(BUILD) && cpack

# Pictures of every page for the user guide (docs/guide.md) into docs/images/, under a virtual display.
screenshots: configure
	cmake --build $(BUILD) -j $(JOBS) --target Email
	docs/screenshots.sh $(BUILD)/src/app/Email docs/images

# The picture of the CMake targets in docs/architecture.md (docs/images/architecture.svg); needs Graphviz,
# which only this target installs.
diagram: configure
	@command -v dot >/dev/null 2>&1 || { $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get update -qq && \
		$(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends graphviz; }
	tools/diagram/targets.sh $(BUILD) docs/images/architecture.svg

# Benchmarks (not part of make test); each prints its own figures.
# The address book size of bench-data and bench-addressbook: make bench-data CONTACTS=999999
CONTACTS ?= 100000
# The data store of bench-data and bench-history: sqlite, or postgres (a server of the benchmark's own
# over 127.0.0.1): make bench-data ENGINE=postgres
ENGINE ?= sqlite
HISTORY_RECORDS ?= 100000
bench: bench-startup bench-data bench-smtp bench-lzh bench-addressbook bench-groups bench-import bench-history bench-move bench-postal bench-send bench-ftp

.PHONY: bench-startup
bench-startup: build
	bench/startup/run.sh $(BUILD)

.PHONY: bench-data
bench-data: build
	$(BUILD)/bench/data/email-bench-data $(CONTACTS) $(ENGINE)

.PHONY: bench-smtp
bench-smtp: build
	BUILD_DIR=$(abspath $(BUILD)) bench/smtp/run.sh

.PHONY: bench-addressbook
bench-addressbook: build
	bench/addressbook/run.sh $(BUILD) $(CONTACTS)

.PHONY: bench-groups
bench-groups: build
	QT_QPA_PLATFORM=offscreen $(BUILD)/bench/groups/email-bench-groups

.PHONY: bench-import
bench-import: build
	$(BUILD)/bench/import/email-bench-import

.PHONY: bench-history
bench-history: build
	QT_QPA_PLATFORM=offscreen $(BUILD)/bench/history/email-bench-history $(HISTORY_RECORDS) $(ENGINE)

.PHONY: bench-postal
bench-postal: build
	bench/postal/run.sh $(BUILD)

.PHONY: bench-send
bench-send: build
	BUILD_DIR=$(abspath $(BUILD)) bench/send/run.sh

# The rows of the move to the server (bench-move): contacts, history and postal codes 10 : 10 : 1
MOVE_ROWS ?= 220000

.PHONY: bench-move
bench-move: build
	$(BUILD)/bench/move/email-bench-move $(MOVE_ROWS)

.PHONY: bench-ftp
bench-ftp: build
	BUILD_DIR=$(abspath $(BUILD)) bench/ftp/run.sh

.PHONY: bench-lzh
bench-lzh: build
	bench/lzh/run.sh $(abspath $(BUILD))/tools/lzh/lzh

# Installs Japan Post's postal-code file (KEN_ALL.CSV) into the database: make postal CSV=path
postal: build
	@test -n "$(CSV)" || { echo "usage: make postal CSV=/path/to/KEN_ALL.CSV [DATA=data folder]"; exit 2; }
	$(BUILD)/tools/postal/email-postal "$(CSV)" $(DATA)

clean:
	rm -rf $(BUILD)
