// A walk through the token with github.com/miekg/pkcs11: library and token
// information, the objects before and after a login, both digests of "abc",
// and random bytes.
//
//	go run token.go MODULE      the user PIN in the environment as PIN
package main

import (
	"fmt"
	"os"

	"github.com/miekg/pkcs11"
)

func main() {
	if err := walk(os.Args[1], os.Getenv("PIN")); err != nil {
		fmt.Println(err)
		os.Exit(1)
	}
}

func walk(module, pin string) error {
	p := pkcs11.New(module)
	if p == nil {
		return fmt.Errorf("cannot load %s", module)
	}
	defer p.Destroy()
	if err := p.Initialize(); err != nil {
		return fmt.Errorf("Initialize: %w", err)
	}
	defer p.Finalize()

	info, err := p.GetInfo()
	if err != nil {
		return fmt.Errorf("GetInfo: %w", err)
	}
	fmt.Printf("library: %s %d.%d, Cryptoki %d.%d\n", info.LibraryDescription, info.LibraryVersion.Major,
		info.LibraryVersion.Minor, info.CryptokiVersion.Major, info.CryptokiVersion.Minor)
	slots, err := p.GetSlotList(true)
	if err != nil {
		return fmt.Errorf("GetSlotList: %w", err)
	}
	for _, slot := range slots {
		token, err := p.GetTokenInfo(slot)
		if err != nil {
			return fmt.Errorf("GetTokenInfo: %w", err)
		}
		fmt.Printf("slot %d: token %s, serial %s\n", slot, token.Label, token.SerialNumber)
	}

	session, err := p.OpenSession(slots[0], pkcs11.CKF_SERIAL_SESSION)
	if err != nil {
		return fmt.Errorf("OpenSession: %w", err)
	}
	defer p.CloseSession(session)
	if err := listObjects(p, session, "before the login"); err != nil {
		return err
	}
	for _, mechanism := range []struct {
		name string
		kind uint
	}{{"SHA-1", pkcs11.CKM_SHA_1}, {"MD5", pkcs11.CKM_MD5}} {
		if err := p.DigestInit(session, []*pkcs11.Mechanism{pkcs11.NewMechanism(mechanism.kind, nil)}); err != nil {
			return fmt.Errorf("DigestInit: %w", err)
		}
		digest, err := p.Digest(session, []byte("abc"))
		if err != nil {
			return fmt.Errorf("Digest: %w", err)
		}
		fmt.Printf("%s(abc) %x\n", mechanism.name, digest)
	}
	random, err := p.GenerateRandom(session, 8)
	if err != nil {
		return fmt.Errorf("GenerateRandom: %w", err)
	}
	fmt.Printf("random % x\n", random)

	if err := p.Login(session, pkcs11.CKU_USER, pin); err != nil {
		return fmt.Errorf("Login: %w", err)
	}
	if err := listObjects(p, session, "after the login"); err != nil {
		return err
	}
	return p.Logout(session)
}

// listObjects prints the class and the label of every object that a search
// with an empty template finds, in the order the token gives them.
func listObjects(p *pkcs11.Ctx, session pkcs11.SessionHandle, when string) error {
	if err := p.FindObjectsInit(session, nil); err != nil {
		return fmt.Errorf("FindObjectsInit: %w", err)
	}
	objects, _, err := p.FindObjects(session, 10)
	if err != nil {
		return fmt.Errorf("FindObjects: %w", err)
	}
	if err := p.FindObjectsFinal(session); err != nil {
		return fmt.Errorf("FindObjectsFinal: %w", err)
	}
	fmt.Printf("%d objects %s\n", len(objects), when)
	for _, object := range objects {
		attributes, err := p.GetAttributeValue(session, object, []*pkcs11.Attribute{
			pkcs11.NewAttribute(pkcs11.CKA_CLASS, nil)})
		if err != nil {
			return fmt.Errorf("GetAttributeValue: %w", err)
		}
		line := fmt.Sprintf("object %d: class %d", object, ulong(attributes[0].Value))
		// The clock has no label.
		if labels, err := p.GetAttributeValue(session, object, []*pkcs11.Attribute{
			pkcs11.NewAttribute(pkcs11.CKA_LABEL, nil)}); err == nil {
			line += fmt.Sprintf(", label %q", labels[0].Value)
		}
		fmt.Println(line)
	}
	return nil
}

// ulong reads a CK_ULONG attribute value, stored in the platform's width and
// byte order; the platforms that the checks run on are little-endian.
func ulong(value []byte) uint64 {
	var n uint64
	for i := len(value) - 1; i >= 0; i-- {
		n = n<<8 | uint64(value[i])
	}
	return n
}
