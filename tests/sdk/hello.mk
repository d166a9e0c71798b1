# examples/hello built by make alone, its flags and libraries from keel.pc:
#   make -f hello.mk SOURCE=<examples/hello> [PKG_CONFIG_PATH=<prefix>/lib/pkgconfig]
# The resources are compiled with the SDK's rescomp into a section image and the assembly
# that places it, which the compiler driver assembles.
SOURCE ?= examples/hello
PKG_CONFIG ?= pkg-config
CXX ?= g++
RESCOMP := $(shell $(PKG_CONFIG) --variable=rescomp keel)
# GCC's own flags (gnu_cflags) are left out for clang, as keel.pc says.
KEEL_PC_COMPILER := $(if $(findstring clang,$(shell $(CXX) --version 2>/dev/null)),--define-variable=gnu_cflags=)
KEEL_CFLAGS := $(shell $(PKG_CONFIG) $(KEEL_PC_COMPILER) --cflags keel)
KEEL_LIBS := $(shell $(PKG_CONFIG) --libs keel)
ifeq ($(RESCOMP),)
$(error keel.pc was not found: set PKG_CONFIG_PATH)
endif

hello: HelloForm.o resources.o
	$(CXX) $(CXXFLAGS) $(LDFLAGS) -o $@ $^ $(KEEL_LIBS)

HelloForm.o: $(SOURCE)/HelloForm.cpp
	$(CXX) $(KEEL_CFLAGS) $(CXXFLAGS) -c -o $@ $<

resources.bin resources.S: $(SOURCE)/resources.list $(SOURCE)/HelloForm.form $(SOURCE)/hello.ico $(SOURCE)/version.txt
	$(RESCOMP) $< --output resources.bin --assembly resources.S

resources.o: resources.S resources.bin
	$(CXX) -c -o $@ $<
